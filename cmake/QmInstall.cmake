# What `cmake --install` puts into a prefix. As a bundle (QM_SELF_UPDATE) the prefix is a folder
# of the program's own, which an update package (a .tar.gz of that folder) replaces as a whole;
# installs into a shared prefix such as /usr turn it off.
option(QM_SELF_UPDATE "Install as a self-updating bundle: the prefix holds this program alone" ON)
if(TARGET quillmark)
  install(TARGETS quillmark quillmark-filter-compiler RUNTIME DESTINATION bin)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.quillmark.desktop.desktop
        DESTINATION share/applications)
foreach(size 32 128)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${size}x${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME com.quillmark.desktop.png)
endforeach()
if(QM_SELF_UPDATE)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/quillmark-bundle DESTINATION .
          RENAME .quillmark-bundle)
endif()
# The files the program reads at run time (the shipped block-list set among them); a program run
# from the build folder reads them from the source tree's share/ instead.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/share/resources DESTINATION share/com.quillmark.desktop)
