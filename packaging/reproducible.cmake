# Read by cpack before it packages (CPACK_PROJECT_CONFIG_FILE): without a
# SOURCE_DATE_EPOCH of the caller's, the time of the source's last commit stands for
# every time stamp in the package, so two builds of one commit give the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "@CMAKE_SOURCE_DIR@" log -1 --format=%ct
    OUTPUT_VARIABLE quillory_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE quillory_git_status ERROR_QUIET)
  if(quillory_git_status EQUAL 0 AND quillory_commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${quillory_commit_time}")
  endif()
endif()
