# The main window (TForm1), its display area and panels, and the real
# dialogs; the widget tests drive the window with scripted ones.
add_library(isletrix_window STATIC
  main_window.h
  main_window.cpp
  main_window_file.cpp
  main_window_planes.cpp
  main_window_lines.cpp
  main_window_threshold.cpp
  main_window_cells.cpp
  main_window_suggestions.cpp
  main_window_view.cpp
  new_action.h
  panel_scroll.h
  panel_scroll.cpp
  picture_view.h
  picture_view.cpp
  view_zoom.h
  view_zoom.cpp
  dialogs.h
  dialogs.cpp
  file_dialogs.h
  file_dialogs.cpp
  plane_chooser.h
  plane_chooser.cpp
  plane_reader.h
  plane_reader.cpp
  kept_choices.h
  kept_choices.cpp
  threshold_panel.h
  threshold_panel.cpp
  histogram_plot.h
  histogram_plot.cpp
  cells_model.h
  cells_model.cpp
  cells_panel.h
  cells_panel.cpp
  area_histogram.h
  area_histogram.cpp
  latest_job.h
  latest_job.cpp
  preview_runner.h
  preview_runner.cpp
  live_count_runner.h
  live_count_runner.cpp
  lines_job.h
  suggest_runner.h
  suggest_runner.cpp
  suggestions_panel.h
  suggestions_panel.cpp
  ${PROJECT_SOURCE_DIR}/resources/main_window.ui
  ${PROJECT_SOURCE_DIR}/resources/threshold_panel.ui
  ${PROJECT_SOURCE_DIR}/resources/cells_panel.ui
)
target_include_directories(isletrix_window PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(isletrix_window PUBLIC isletrix_editing isletrix_about Qt6::Widgets Qt6::Charts Qt6::Concurrent)

# The program: the window with the real dialogs, the About box and images.
add_executable(isletrix main.cpp)
target_link_libraries(isletrix PRIVATE isletrix_window isletrix_about isletrix_resources)
install(TARGETS isletrix)
