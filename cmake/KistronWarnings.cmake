# One place for the warnings every target of the project gets.
function(kistron_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion-null
                                           -Wnon-virtual-dtor -Wcast-align -Wformat=2)
  if(KISTRON_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
