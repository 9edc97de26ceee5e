# srec_cat reads the firmware HEX text (record checksums verified) into a flat image from address 0,
# whose length is one past the last data byte; srec_info lists the data ranges, which must be one.
set(image ${WORK}/Firmware104.image)
execute_process(COMMAND ${SREC_CAT} ${HEX} -intel -o ${image} -binary
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "srec_cat could not read ${HEX}: ${errors}")
endif()
file(SIZE ${image} size)
if(NOT size EQUAL 27640)  # 0x6BF8
  message(FATAL_ERROR "image ends at ${size}, expected 27640 (last data byte at 0x6BF7)")
endif()
execute_process(COMMAND ${SREC_INFO} ${HEX} -intel OUTPUT_VARIABLE info RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT info MATCHES "Data: +0000 - 6BF7\n$")
  message(FATAL_ERROR "srec_info reports other data ranges:\n${info}")
endif()
