# The desktop program `kovra_desktop`: the library of windows, theme and services (gui/) and its
# entry (desktop/). Qt stays out of core/: only these targets link it. The library sees core/common
# (SQLite, paths, errors) and core/format (tree payload decoding) only: it reads repositories and
# changes them by running kovra, so no writer of core is even linked.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)

# gui/ is built in floors, bottom up, each a target whose include view holds only the floors below
# it and itself (see KovraLayers.cmake): common, read, kit, run, one target per window folder, and
# the shell with its composition root and launchers on top. A window sees no other window; nothing
# below the shell sees it. Whatever a floor includes from above fails to compile.
set(KOVRA_GUI_CORE_VIEW core/common core/format)
set(KOVRA_GUI_CORE_LINKS kovra_common kovra_format)
set(KOVRA_GUI_WINDOWS activity compareexport config deletesnapshots fuse gc mainview repair spaces textdiff
  treediff)
# Floors still compiled one by one, not in batches: their files repeat small local helpers under
# one name (sizes, fonts, texts), which would meet in a batch.
set(KOVRA_GUI_ONE_BY_ONE kovra_gui_window_compareexport)

# kovra_gui_floor(<target> SOURCES <folder>... SEES <folder>... LINKS <target>...)
function(kovra_gui_floor target)
  cmake_parse_arguments(ARG "" "" "SOURCES;SEES;LINKS" ${ARGN})
  set(sources "")
  foreach(folder ${ARG_SOURCES})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    list(APPEND sources ${found})
  endforeach()
  set(view ${CMAKE_BINARY_DIR}/include-views/${target})
  file(REMOVE_RECURSE ${view})
  foreach(folder ${KOVRA_GUI_CORE_VIEW} ${ARG_SEES})
    get_filename_component(parent ${view}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
  add_library(${target} STATIC ${sources})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  if(target IN_LIST KOVRA_GUI_ONE_BY_ONE)
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  endif()
  target_include_directories(${target} PRIVATE ${view})
  target_link_libraries(${target} PUBLIC ${KOVRA_GUI_CORE_LINKS} Qt6::Widgets ${ARG_LINKS})
endfunction()

kovra_gui_floor(kovra_gui_common SOURCES gui/common SEES gui/common)
kovra_gui_floor(kovra_gui_read SOURCES gui/read SEES gui/common gui/read LINKS kovra_gui_common)
kovra_gui_floor(kovra_gui_kit SOURCES gui/kit SEES gui/common gui/read gui/kit LINKS kovra_gui_read)
kovra_gui_floor(kovra_gui_run SOURCES gui/run SEES gui/common gui/read gui/kit gui/run LINKS kovra_gui_kit)
set(KOVRA_GUI_WINDOW_TARGETS "")
foreach(window ${KOVRA_GUI_WINDOWS})
  kovra_gui_floor(kovra_gui_window_${window} SOURCES gui/windows/${window}
    SEES gui/common gui/read gui/kit gui/run gui/windows/${window} LINKS kovra_gui_run)
  list(APPEND KOVRA_GUI_WINDOW_TARGETS kovra_gui_window_${window})
endforeach()
kovra_gui_floor(kovra_gui SOURCES gui/shell SEES gui LINKS ${KOVRA_GUI_WINDOW_TARGETS})
# The programs and tests on top include any floor.
target_include_directories(kovra_gui INTERFACE ${CMAKE_BINARY_DIR}/include-views/kovra_gui)
target_compile_definitions(kovra_gui PUBLIC KOVRA_VERSION="${PROJECT_VERSION}")

add_executable(kovra_desktop desktop/main.cpp)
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
