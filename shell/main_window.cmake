# The main window (TForm1) and its display area, without the real dialogs,
# so the widget tests can drive it with scripted ones.
add_library(isletrix_window STATIC
  main_window.h
  main_window.cpp
  picture_view.h
  picture_view.cpp
  dialogs.h
  ${PROJECT_SOURCE_DIR}/resources/main_window.ui
)
target_include_directories(isletrix_window PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(isletrix_window PUBLIC isletrix_editing Qt6::Widgets)

# The program: the window with the real dialogs, the About box and images.
add_executable(isletrix main.cpp dialogs.cpp)
target_link_libraries(isletrix PRIVATE isletrix_window isletrix_about isletrix_resources)
install(TARGETS isletrix)
