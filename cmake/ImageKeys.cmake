include_guard(GLOBAL)
# Keys of the image library's pool scrambler: three 32-byte keys, indexed by a key image's
# encryption setting 0, 1 and 2. Every build that reads or writes the same key images must use the
# same values; the defaults are development values, so a production build passes its own:
#   -DFIMBREL_POOL_KEY0=<64 hex digits> -DFIMBREL_POOL_KEY1=... -DFIMBREL_POOL_KEY2=...
# The values reach the code only through the generated header fimbrel_keys/imagekeys.h.

set(FIMBREL_POOL_KEY0 "9A47682E822D3ADB3E05AB4AF2B37337CDF9200016BE9282286E6B66C4B62B08"
    CACHE STRING "Pool scrambler key of setting 0 (64 hex digits)")
set(FIMBREL_POOL_KEY1 "5EB33A242B3B80C96B2A9F85015E6C4628A2D0815FA183B3388918731D30A63D"
    CACHE STRING "Pool scrambler key of setting 1 (64 hex digits)")
set(FIMBREL_POOL_KEY2 "877220F8B5FC2E66E4B9AE609A029426329D9EB56D8DEDE5942FE7AAFB51B488"
    CACHE STRING "Pool scrambler key of setting 2 (64 hex digits)")
mark_as_advanced(FIMBREL_POOL_KEY0 FIMBREL_POOL_KEY1 FIMBREL_POOL_KEY2)

# "0A1B..." -> "0x0A, 0x1B, ..." after checking the form.
function(fimbrel_key_bytes name out)
  set(hex "${${name}}")
  if(NOT hex MATCHES "^[0-9A-Fa-f]+$")
    message(FATAL_ERROR "${name} must be 64 hexadecimal digits")
  endif()
  string(LENGTH "${hex}" len)
  if(NOT len EQUAL 64)
    message(FATAL_ERROR "${name} must be 64 hexadecimal digits, not ${len}")
  endif()
  string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1, " bytes "${hex}")
  string(STRIP "${bytes}" bytes)
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

fimbrel_key_bytes(FIMBREL_POOL_KEY0 FIMBREL_POOL_KEY0_BYTES)
fimbrel_key_bytes(FIMBREL_POOL_KEY1 FIMBREL_POOL_KEY1_BYTES)
fimbrel_key_bytes(FIMBREL_POOL_KEY2 FIMBREL_POOL_KEY2_BYTES)

set(FIMBREL_KEYS_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/imagekeys.h.in ${FIMBREL_KEYS_DIR}/fimbrel_keys/imagekeys.h @ONLY)

# Targets that compile the key table link this for the generated header's folder.
add_library(fimbrel_keys INTERFACE)
target_include_directories(fimbrel_keys INTERFACE ${FIMBREL_KEYS_DIR})
