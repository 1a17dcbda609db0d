// Gives every layer library at least one source while a layer is still empty.
