# kistron-web's tests, run by node's own test runner; play and limit drive
# Debian's chromium through playwright-core, installed into the build.
find_program(KISTRON_NODE node REQUIRED)
foreach(name options bbs play limit origin descriptors layout names)
  add_test(NAME web.${name} COMMAND ${KISTRON_NODE} --test ${CMAKE_CURRENT_LIST_DIR}/${name}.test.mjs)
  set_tests_properties(web.${name} PROPERTIES ENVIRONMENT "KISTRON_BUILD_DIR=${CMAKE_BINARY_DIR}"
                                             TIMEOUT 120)
endforeach()
