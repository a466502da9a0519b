# vellaro_layer(NAME DEPS...): one static library per source folder, made of
# every .cpp in it except main.cpp and, in a folder that sets
# VELLARO_FORMS_APART, its windows (*_form.cpp; see vellaro_forms). The program
# links every layer declared. The library is logic, held to link no widgets
# (vellaro_check_logic_links), unless the folder sets VELLARO_WINDOW_FOLDER
# (widgets/ and ui/, whose every file serves windows).
set(VELLARO_PROGRAM_LIBS "" CACHE INTERNAL "")
set(VELLARO_LOGIC_LIBS "" CACHE INTERNAL "")
function(vellaro_layer name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(VELLARO_FORMS_APART)
    list(FILTER sources EXCLUDE REGEX "_form\\.cpp$")
  endif()
  if(NOT sources)
    return()  # a layer with no sources yet; the glob re-runs CMake when one arrives
  endif()
  add_library(vellaro_${name} STATIC ${sources})
  target_include_directories(vellaro_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vellaro_${name} PUBLIC ${ARGN})
  set(VELLARO_PROGRAM_LIBS ${VELLARO_PROGRAM_LIBS} vellaro_${name} CACHE INTERNAL "")
  if(NOT VELLARO_WINDOW_FOLDER)
    set(VELLARO_LOGIC_LIBS ${VELLARO_LOGIC_LIBS} vellaro_${name} CACHE INTERNAL "")
  endif()
endfunction()

# vellaro_forms(NAME DEPS...): the windows of a program folder (*_form.cpp)
# as a library of their own, vellaro_NAME_forms, on top of the folder's logic
# library, so logic cannot reach a widget by accident. DEPS name the forms
# libraries of the lower folders whose windows these open (scripts/layers.py
# holds the folders' order).
function(vellaro_forms name)
  file(GLOB forms CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_form.cpp)
  if(NOT forms)
    return()
  endif()
  add_library(vellaro_${name}_forms STATIC ${forms})
  target_include_directories(vellaro_${name}_forms PUBLIC ${PROJECT_SOURCE_DIR})
  if(TARGET vellaro_${name})
    target_link_libraries(vellaro_${name}_forms PUBLIC vellaro_${name})
  endif()
  target_link_libraries(vellaro_${name}_forms PUBLIC ${ARGN})
  set(VELLARO_PROGRAM_LIBS ${VELLARO_PROGRAM_LIBS} vellaro_${name}_forms CACHE INTERNAL "")
endfunction()

# vellaro_tests(LAYER LIBS...): every tests/LAYER/*_test.cpp is one test program
# linked with the layer (and its windows, when it has any) and GoogleTest;
# other .cpp files in the folder are shared test support linked into each.
function(vellaro_tests layer)
  find_package(GTest REQUIRED)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*_test.cpp)
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp)
  set(libs)
  foreach(lib vellaro_${layer} vellaro_${layer}_forms)
    if(TARGET ${lib})
      list(APPEND libs ${lib})
    endif()
  endforeach()
  set(support ${all})
  if(tests)
    list(REMOVE_ITEM support ${tests})
  endif()
  set(extra)
  if(support)
    add_library(vellaro_${layer}_testsupport STATIC ${support})
    target_link_libraries(vellaro_${layer}_testsupport PUBLIC ${libs} ${ARGN} vellaro_test_support GTest::gtest)
    set(extra vellaro_${layer}_testsupport)
  endif()
  if(TARGET Qt6::Test)
    list(APPEND extra Qt6::Test)
  endif()
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${layer}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${extra} ${libs} ${ARGN} vellaro_test_support GTest::gtest_main)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Asia/Hong_Kong;ASAN_OPTIONS=detect_leaks=1"
      TIMEOUT 600)
  endforeach()
endfunction()

# vellaro_check_logic_links(): fails the configuration when a logic library
# (every layer but those of widgets/ and ui/; never a forms library) reaches
# Qt Widgets or Qt Print Support through anything it links, directly or
# further down.
function(vellaro_check_logic_links)
  foreach(lib ${VELLARO_LOGIC_LIBS})
    set(seen)
    set(queue ${lib})
    while(queue)
      list(POP_FRONT queue item)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(item IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${item})
      if(item MATCHES "^Qt6::(Widgets|PrintSupport)$")
        message(FATAL_ERROR "${lib} is logic and links ${item} (through: ${seen})")
      endif()
      if(TARGET ${item})
        get_target_property(aliased ${item} ALIASED_TARGET)
        if(aliased)
          list(APPEND queue ${aliased})
        endif()
        get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
        if(links)
          list(APPEND queue ${links})
        endif()
      endif()
    endwhile()
  endforeach()
endfunction()
