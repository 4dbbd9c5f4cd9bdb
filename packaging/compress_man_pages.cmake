# Run at the end of an installation: compresses every manual page this
# installation put in place (gzip -9n, as Debian wants them), whichever
# folder's install rule put it there, and names the .gz in the manifest.
set(gate_installed)
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  if(file MATCHES "/man/man[1-9]/[^/]+\\.[1-9]$")
    execute_process(COMMAND gzip -9nf "$ENV{DESTDIR}${file}" COMMAND_ERROR_IS_FATAL ANY)
    set(file "${file}.gz")
  endif()
  list(APPEND gate_installed "${file}")
endforeach()
set(CMAKE_INSTALL_MANIFEST_FILES "${gate_installed}")
