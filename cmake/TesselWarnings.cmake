# tessel_target_warnings(target): the project's warning level on one
# target, with -Werror (/WX) when TESSEL_WERROR is on. GCC and Clang take
# -Wall -Wextra, MSVC /W4; other compilers keep their defaults, so that a
# flag one of them does not know never stops a build from configuring.
function(tessel_target_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(TESSEL_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(TESSEL_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  endif()
endfunction()
