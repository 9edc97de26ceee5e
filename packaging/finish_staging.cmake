# Runs in CPack's staging tree before the package is made and does what Debian's packaging helpers
# would: manual pages and the changelog compressed by gzip -9n (no name and no time stamp inside, so a
# rebuild gives the same bytes), and programs stripped of the sections nobody needs at run time. It
# works on whatever was installed, so each program installs itself and its page plainly.
file(GLOB_RECURSE plain LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man*/*"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/*/changelog*")
foreach(file IN LISTS plain)
  if(NOT file MATCHES "\\.gz$")
    execute_process(COMMAND gzip -9n -f "${file}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

file(GLOB programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program IN LISTS programs)
  file(READ "${program}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()  # a script
  endif()
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note --strip-unneeded "${program}"
                          COMMAND_ERROR_IS_FATAL ANY)
endforeach()
