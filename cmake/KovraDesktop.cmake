# The desktop program `kovra_desktop`: the library of windows, theme and services (gui/) and its
# entry (desktop/). Qt stays out of core/: only these targets link it. The library sees core/common
# and core/cas for their read side (SQLite, tree payload decoding); it never calls a writer there.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)

file(GLOB_RECURSE KOVRA_GUI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/gui/*.cpp ${CMAKE_SOURCE_DIR}/gui/*.h)
set(view ${CMAKE_BINARY_DIR}/include-views/kovra_gui)
file(REMOVE_RECURSE ${view})
foreach(folder core/common core/format gui)
  get_filename_component(parent ${view}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
endforeach()

add_library(kovra_gui STATIC ${KOVRA_GUI_SOURCES})
# One by one, not in batches: its windows still repeat small local helpers under one name
# (`Named`, titles, sizes), which would meet in a batch.
set_target_properties(kovra_gui PROPERTIES AUTOMOC ON UNITY_BUILD OFF)
target_include_directories(kovra_gui PUBLIC ${view})
target_compile_options(kovra_gui PRIVATE -Wall -Wextra)
target_compile_definitions(kovra_gui PUBLIC KOVRA_VERSION="${PROJECT_VERSION}")
target_link_libraries(kovra_gui PUBLIC kovra_common kovra_format Qt6::Widgets)

add_executable(kovra_desktop desktop/main.cpp)
target_compile_options(kovra_desktop PRIVATE -Wall -Wextra)
target_link_libraries(kovra_desktop PRIVATE kovra_gui)
set_target_properties(kovra_desktop PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
install(TARGETS kovra_desktop RUNTIME DESTINATION bin)

# The fonts are compiled into the program: Geist and Geist Mono from gui/assets/fonts (with their
# licence beside them), Inter from Debian's fonts-inter.
file(GLOB KOVRA_GEIST_FONTS ${CMAKE_SOURCE_DIR}/gui/assets/fonts/Geist*/*.ttf)
set(KOVRA_INTER_FONTS "")
foreach(weight Regular Medium SemiBold Bold)
  set(font /usr/share/fonts/opentype/inter/Inter-${weight}.otf)
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "The font ${font} is missing: install fonts-inter (./dev.sh setup).")
  endif()
  set_source_files_properties(${font} PROPERTIES QT_RESOURCE_ALIAS Inter/Inter-${weight}.otf)
  list(APPEND KOVRA_INTER_FONTS ${font})
endforeach()
qt_add_resources(kovra_gui kovra_fonts PREFIX /fonts BASE ${CMAKE_SOURCE_DIR}/gui/assets/fonts
  FILES ${KOVRA_GEIST_FONTS} ${KOVRA_INTER_FONTS})

# The combo box arrow in the faint text colour of each theme, drawn from the chevron icon (a test
# keeps these pictures equal to the icon); the style sheet can show only image files.
file(GLOB KOVRA_GUI_ICON_IMAGES ${CMAKE_SOURCE_DIR}/gui/assets/icons/*.png)
qt_add_resources(kovra_gui kovra_icons PREFIX /icons BASE ${CMAKE_SOURCE_DIR}/gui/assets/icons
  FILES ${KOVRA_GUI_ICON_IMAGES})
