// Error routes: the place where a screen's failure handling begins. At most one route
// is in force; installing one replaces it, and it stays in force after its screen has
// ended. A failure while a route runs, or with none in force, is not taken: it goes on
// to the fatal path of the shell.
#pragma once

#include <functional>
#include <utility>

#include "console/failure.h"

namespace qy {

class ErrorRoutes {
 public:
  using Route = std::function<void(const Failure&)>;

  void Install(Route route) { route_ = std::move(route); }
  bool InForce() const { return static_cast<bool>(route_); }
  bool Running() const { return running_; }

  // Runs `flow`. When it fails, the rest of it is skipped and the route in force runs;
  // then Guard returns true and the caller goes on at the route's resume place.
  // Returns false when the flow ran to its end.
  template <class Flow>
  bool Guard(Flow&& flow) {
    try {
      std::forward<Flow>(flow)();
      return false;
    } catch (const Failure& failure) {
      if (!route_ || running_) throw;
      running_ = true;
      Route route = route_;  // the route may install another while it runs
      route(failure);
      running_ = false;  // resuming ends the running route
      return true;
    }
  }

 private:
  Route route_;
  bool running_ = false;
};

}  // namespace qy
