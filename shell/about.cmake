# The About box and the link opener: a static library the program and the
# tests link against.
add_library(isletrix_about STATIC
  about.h
  about.cpp
  clickable_label.h
  clickable_label.cpp
  url_opener.h
  url_opener.cpp
  window_placement.h
  window_placement.cpp
  ${PROJECT_SOURCE_DIR}/resources/about.ui
)
target_include_directories(isletrix_about PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(isletrix_about PUBLIC Qt6::Widgets)

# The tool-bar images and the application icon (:/toolbar/..., :/icons/...).
# An OBJECT library, so the resource's static registration cannot be dropped
# by the linker: link it straight into the executable that uses the images.
add_library(isletrix_resources OBJECT ${PROJECT_SOURCE_DIR}/resources/isletrix.qrc)
target_link_libraries(isletrix_resources PUBLIC Qt6::Core)

# Desktop integration: a menu entry that opens pictures and micrographs, and the icon in
# the hicolor theme.
install(FILES ${PROJECT_SOURCE_DIR}/resources/isletrix.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 32 48 64)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/isletrix-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME isletrix.png)
endforeach()
