# vellaro_layer(NAME DEPS...): one static library per source folder, made of
# every .cpp in it except main.cpp and, in a folder that sets
# VELLARO_FORMS_APART, its windows (*_form.cpp; see vellaro_forms). The program
# links every layer declared.
set(VELLARO_PROGRAM_LIBS "" CACHE INTERNAL "")
function(vellaro_layer name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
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
endfunction()

# vellaro_forms(NAME DEPS...): the windows of a program folder (*_form.cpp)
# as a library of their own, vellaro_NAME_forms, on top of the folder's logic
# library, so logic cannot reach a widget by accident. DEPS may name the forms
# libraries of other folders even where windows open each other both ways
# (static libraries may depend on each other in a cycle).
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
    target_link_libraries(vellaro_${layer}_testsupport PUBLIC ${libs} ${ARGN} GTest::gtest)
    set(extra vellaro_${layer}_testsupport)
  endif()
  if(TARGET Qt6::Test)
    list(APPEND extra Qt6::Test)
  endif()
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${layer}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${extra} ${libs} ${ARGN} GTest::gtest_main)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Asia/Hong_Kong;ASAN_OPTIONS=detect_leaks=1"
      TIMEOUT 600)
  endforeach()
endfunction()
