# Run by CPack on the Windows package's staging folder: takes out what serves
# Unix systems only, the bash completion and the manual pages' troff sources
# (the package has them rendered as text).
file(REMOVE_RECURSE ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/share ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/man/man1)
