# quorvel-line in the package: its program, its systemd unit and its manual page (dpkg-shlibdeps
# adds its libraries, SQLite and cpp-httplib, to Depends).
if(TARGET quorvel-line)
  # Built with the package's other files, so that `cpack` works right after scripts/run.sh.
  add_dependencies(quorvel_package_files quorvel-line)
  install(TARGETS quorvel-line RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(CMAKE_OBJCOPY)
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvel-line\")")
  endif()
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/quorvel-line.service DESTINATION ${QUORVEL_UNIT_DIR})
  quorvel_manual_page(${CMAKE_CURRENT_LIST_DIR}/quorvel-line.1.in 1)
endif()
