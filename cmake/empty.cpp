// Lets a library be configured before its folder holds any source.
