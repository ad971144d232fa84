# quorvel-line in the package: its program, its systemd unit and what it needs at run time.
if(TARGET quorvel-line)
  install(TARGETS quorvel-line RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/quorvel-line.service DESTINATION lib/systemd/system)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libsqlite3-0, libcpp-httplib0.11")
endif()
