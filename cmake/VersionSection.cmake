# cmake -DRES=<file.res> -DOUT=<file.S> -P VersionSection.cmake
# Finds the version resource (type 16) in a compiled resource file and writes an assembler file
# that copies its bytes, unchanged, into the ELF section .lv_version. The section is not
# loaded into memory: the program reads it from its own file.
#
# A .res file is a list of entries, each DWORD aligned: DataSize, HeaderSize (DWORDs), then the
# type and name (0xFFFF and a WORD id, or a UTF-16 string), more header fields, then the data.
file(READ "${RES}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")

# Little-endian unsigned integer of <bytes> bytes at byte offset <at>.
function(read_le out at bytes)
  set(value "")
  math(EXPR last "${bytes} - 1")
  foreach(i RANGE ${last})
    math(EXPR pos "(${at} + ${i}) * 2")
    string(SUBSTRING "${hex}" ${pos} 2 byte)
    set(value "${byte}${value}")
  endforeach()
  math(EXPR value "0x${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

set(at 0)
set(found "")
while(at LESS size)
  math(EXPR header_end "${at} + 12")
  if(header_end GREATER size)
    message(FATAL_ERROR "${RES}: truncated resource header at offset ${at}")
  endif()
  read_le(data_size ${at} 4)
  math(EXPR type_at "${at} + 4")
  read_le(header_size ${type_at} 4)
  math(EXPR type_at "${at} + 8")
  read_le(type_mark ${type_at} 2)
  math(EXPR data_at "${at} + ${header_size}")
  math(EXPR data_end "${data_at} + ${data_size}")
  if(header_size LESS 16 OR data_end GREATER size)
    message(FATAL_ERROR "${RES}: damaged resource entry at offset ${at}")
  endif()
  if(type_mark EQUAL 65535)
    math(EXPR id_at "${at} + 10")
    read_le(type_id ${id_at} 2)
    if(type_id EQUAL 16 AND data_size GREATER 0)
      if(found)
        message(FATAL_ERROR "${RES}: more than one version resource")
      endif()
      set(found ${data_at})
      set(found_size ${data_size})
    endif()
  endif()
  math(EXPR at "(${data_end} + 3) / 4 * 4")
endwhile()
if(NOT found)
  message(FATAL_ERROR "${RES}: no version resource")
endif()

file(WRITE "${OUT}" "/* The version block of ${RES}: ${found_size} bytes from offset ${found}. */
  .section .lv_version,\"\",@progbits
  .balign 4
  .incbin \"${RES}\", ${found}, ${found_size}
  .section .note.GNU-stack,\"\",@progbits
")
