# Fails when a source file includes a header of a layer it must not depend on. Layers are the
# folders under src/ and the simulator; each may include
# itself and the layers listed for it, which all lie below it. Run with
#   cmake -DSOURCE_DIR=<project root> -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)

set(layers station platform model publish ui sensorlink monitoring record history review
    historyview window configuration protection presentation app recorder sim)
set(below_station "")
set(below_platform "")
set(below_publish model platform station)
set(below_ui platform station)
# The state, the links, the run, the data files and publishing know no widgets: ui is not below
# them. The window joins the state and its panels; what stands on it may use both.
set(below_model station)
set(below_sensorlink station)
set(below_monitoring sensorlink model station)
# Recorded runs read back stand on the data-file format; their review window on them and ui.
set(below_record monitoring station)
set(below_review record monitoring ui platform station)
# The run history knows no widgets (the recorder enters its runs too); its window stands on it,
# the review (which opens a run's files) and ui.
set(below_history record monitoring publish model platform station)
set(below_historyview history review record monitoring model ui platform station)
set(below_window model ui station)
set(below_configuration window model ui station)
set(below_protection window model ui station)
set(below_presentation configuration monitoring sensorlink window model ui platform station)
set(below_app presentation protection monitoring configuration sensorlink window model ui publish
    platform station review record history historyview)
# The recorder runs the same core without a display: configuration is there for its formats only
# (the library it links holds no panels).
set(below_recorder monitoring sensorlink configuration publish model platform station history)
set(below_sim platform)

# The formats of what the station reads and writes stand on the station core alone, so that the
# fuzz targets and format tests link no widgets: these files include only the core and each other.
set(core_formats
    src/sensorlink/SensorFrames src/sensorlink/AddressHistoryFile
    src/monitoring/DataFileRows src/monitoring/DataFileNames
    src/configuration/IniDocument src/configuration/ConfigurationData
    src/protection/PasswordDigest src/protection/PasswordFile
    src/record/RecordedRun src/record/MinMaxIndex src/record/SpanExport src/record/RecordFigures)

function(layer_of_include line result)
    if(line MATCHES "^#include \"([a-z]+)/")
        set(${result} ${CMAKE_MATCH_1} PARENT_SCOPE)
    else()
        set(${result} "" PARENT_SCOPE) # a header of the same folder, or a library's
    endif()
endfunction()

set(violations "")
foreach(layer IN LISTS layers)
    if(layer STREQUAL "sim")
        set(folder "${SOURCE_DIR}/sim")
    else()
        set(folder "${SOURCE_DIR}/src/${layer}")
    endif()
    file(GLOB_RECURSE files "${folder}/*.h" "${folder}/*.cpp")
    set(allowed ${layer} ${below_${layer}})
    foreach(file IN LISTS files)
        file(STRINGS "${file}" includes REGEX "^#include \"")
        foreach(line IN LISTS includes)
            layer_of_include("${line}" target)
            if(target AND NOT target IN_LIST allowed)
                file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
                string(APPEND violations "  ${shown} (${layer}) includes ${target}: ${line}\n")
            endif()
        endforeach()
    endforeach()
endforeach()

foreach(format IN LISTS core_formats)
    foreach(file "${SOURCE_DIR}/${format}.h" "${SOURCE_DIR}/${format}.cpp")
        if(NOT EXISTS "${file}")
            continue()
        endif()
        file(STRINGS "${file}" includes REGEX "^#include \"")
        foreach(line IN LISTS includes)
            if(NOT line MATCHES "^#include \"([a-z]+)/([A-Za-z0-9]+)\\.h\"")
                continue()
            endif()
            set(included "src/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
            if(NOT CMAKE_MATCH_1 STREQUAL "station" AND NOT included IN_LIST core_formats)
                file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
                string(APPEND violations "  ${shown} (a format on the core) includes: ${line}\n")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "Includes that point up or across the layers:\n${violations}")
endif()
message(STATUS "Every include points to the file's own layer or one below it.")
