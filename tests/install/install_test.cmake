# Installs the build tree into a fresh prefix as the README says (stripped)
# and builds a tiny driver
# against it twice, through the CMake package and through pkg-config, then
# runs both. The library is not built again: only the installed tree is used.
#   BUILD_DIR  the vglc build tree      WORK   a scratch directory
#   SOURCE     the consumer project     CXX    the C++ compiler
#   GENERATOR  the CMake generator      READELF, PKG_CONFIG (optional)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(prefix ${WORK}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "${cmd}: exit ${rc}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --strip --prefix ${prefix})
file(GLOB libs ${prefix}/lib*/libvglc.so.25*)
if(NOT libs)
  message(FATAL_ERROR "no libvglc.so.25 installed")
endif()
file(GLOB libdir LIST_DIRECTORIES true ${prefix}/lib*)
foreach(f include/vglc/vglc.h include/vglc/vcc.h include/vglc/vcc_options.h
    include/vglc/vcc_metadata.h bin/vglcc)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "${f} not installed")
  endif()
endforeach()
# Every installed header compiles on its own.
file(GLOB headers ${prefix}/include/vglc/*.h)
foreach(h ${headers})
  get_filename_component(name ${h} NAME_WE)
  file(WRITE ${WORK}/alone_${name}.cpp "#include <vglc/${name}.h>\nint main() { return 0; }\n")
  run(${CXX} -std=c++17 -Wall -Werror -I${prefix}/include -c
    ${WORK}/alone_${name}.cpp -o ${WORK}/alone_${name}.o)
endforeach()
if(READELF)
  foreach(lib ${libs})
    run(${READELF} -d ${lib})
    if(out MATCHES "RUNPATH|RPATH")
      message(FATAL_ERROR "${lib} carries a RUNPATH")
    endif()
  endforeach()
  foreach(binary ${libs} ${prefix}/bin/vglcc)
    run(${READELF} -S ${binary})
    if(out MATCHES "\\.debug_info|\\.symtab")
      message(FATAL_ERROR "${binary} is not stripped")
    endif()
  endforeach()
endif()

# Through the CMake package.
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/with-cmake -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK}/with-cmake)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir}
  ${WORK}/with-cmake/consumer)
if(NOT out MATCHES "vglc 25\\.0: program linked")
  message(FATAL_ERROR "consumer (CMake package) printed: ${out}")
endif()

# Through pkg-config.
if(PKG_CONFIG)
  run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${libdir}/pkgconfig
    ${PKG_CONFIG} --cflags --libs vglc)
  string(STRIP "${out}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${CXX} -std=c++17 ${SOURCE}/main.cpp ${flags} -o ${WORK}/consumer-pc)
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK}/consumer-pc)
  if(NOT out MATCHES "vglc 25\\.0: program linked")
    message(FATAL_ERROR "consumer (pkg-config) printed: ${out}")
  endif()
  message(STATUS "consumer built with pkg-config: ${out}")
else()
  message(FATAL_ERROR "pkg-config not found")
endif()
