# What `cmake --install` puts where: the programs in bin (their names lower case, as users type
# them), libVarnoth with its SONAME in the multiarch library folder, the read-only data in
# share/korrimat, and what the desktop needs to list the program and open maps with it.
# The build folder stays the self-contained program folder it always was.
include(GNUInstallDirs)

set(KORRIMAT_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/korrimat)

if(KORRIMAT_INSTALLED_LAYOUT)
    # The library is found in the system's folder; no search path is written into the files.
    set_target_properties(Kastrel Dovrik Varnoth PROPERTIES INSTALL_RPATH "")
    set_target_properties(Kastrel PROPERTIES OUTPUT_NAME kastrel)
    set_target_properties(Dovrik PROPERTIES OUTPUT_NAME dovrik)
endif()

install(TARGETS Kastrel Dovrik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS Varnoth LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
if(TARGET varnoth)
    if(KORRIMAT_INSTALLED_LAYOUT)
        set_target_properties(varnoth PROPERTIES INSTALL_RPATH "")
    endif()
    install(TARGETS varnoth RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/man/varnoth.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${KORRIMAT_BIN_DIR}/mib.txt ${PROJECT_SOURCE_DIR}/data/services.ini
        DESTINATION ${KORRIMAT_DATA_INSTALL_DIR})
install(FILES ${KORRIMAT_BIN_DIR}/data/Sklarin.mdb DESTINATION ${KORRIMAT_DATA_INSTALL_DIR}/data)

install(FILES ${PROJECT_SOURCE_DIR}/data/kastrel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/kastrel-ksm.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${PROJECT_SOURCE_DIR}/app/icons/kastrel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/org.korrimat.kastrel.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/man/kastrel.1 ${PROJECT_SOURCE_DIR}/packaging/man/dovrik.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The user unit of the monitor without a display (systemctl --user), naming the installed program.
if(KORRIMAT_INSTALLED_LAYOUT)
    set(KASTREL_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/kastrel)
else()
    set(KASTREL_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/Kastrel)
endif()
configure_file(${PROJECT_SOURCE_DIR}/data/kastrel-monitor@.service.in
               ${PROJECT_BINARY_DIR}/install/kastrel-monitor@.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install/kastrel-monitor@.service
        DESTINATION lib/systemd/user)
