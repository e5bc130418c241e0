# Warnings for our own targets only; third-party sources are compiled without them.
function(lv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
