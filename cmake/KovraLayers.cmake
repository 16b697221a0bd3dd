# Layered libraries whose headers are visible only upwards.
#
# Every source includes headers by their path from the top of the tree ("core/cas/..."). A layer's
# include path is a folder of its own holding links to just the folders it may see; a quoted
# include is looked up beside the including file first, which never finds a path from the top, so
# an include of a folder the layer does not see fails to compile.

set(KOVRA_FEATURE_TARGETS "")

# kovra_layer(<target> SOURCES <folder>... SEES <folder>... LINKS <target>...)
function(kovra_layer target)
  cmake_parse_arguments(ARG "" "" "SOURCES;SEES;LINKS" ${ARGN})
  set(sources "")
  foreach(folder ${ARG_SOURCES})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  set(view ${CMAKE_BINARY_DIR}/include-views/${target})
  file(REMOVE_RECURSE ${view})
  foreach(folder ${ARG_SEES})
    get_filename_component(parent ${view}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PRIVATE ${view})
    target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# kovra_feature(<folder under core/> [DEPENDS <feature>...] [LINKS <target>...])
# A folder below core/ may hold a feature's floors ("repair/codec"): its target is named with "_"
# for "/" (kovra_repair_codec), and so are the floors it DEPENDS on.
function(kovra_feature name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LINKS" ${ARGN})
  set(sees core/common core/format core/cas core/${name})
  set(links kovra_cas ${ARG_LINKS})
  foreach(dependency ${ARG_DEPENDS})
    string(REPLACE "/" "_" dependency_target ${dependency})
    list(APPEND sees core/${dependency})
    list(APPEND links kovra_${dependency_target})
  endforeach()
  string(REPLACE "/" "_" target ${name})
  kovra_layer(kovra_${target} SOURCES core/${name} SEES ${sees} LINKS ${links})
  set(KOVRA_FEATURE_TARGETS ${KOVRA_FEATURE_TARGETS} kovra_${target} PARENT_SCOPE)
endfunction()

# kovra_cli_floor(<folder under cli/> [BELOW <floor>...] SEES <folder>... LINKS <target>...)
# cli/ is built in floors like core/: each floor (kovra_cli_<floor>) sees itself, the floors BELOW
# it and the folders of core it names in SEES, and links the floors below.
function(kovra_cli_floor floor)
  cmake_parse_arguments(ARG "" "" "BELOW;SEES;LINKS" ${ARGN})
  set(sees ${ARG_SEES} cli/${floor})
  set(links ${ARG_LINKS})
  foreach(below ${ARG_BELOW})
    list(APPEND sees cli/${below})
    list(APPEND links kovra_cli_${below})
  endforeach()
  kovra_layer(kovra_cli_${floor} SOURCES cli/${floor} SEES ${sees} LINKS ${links})
endfunction()
