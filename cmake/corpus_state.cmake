# Writes OUT with whether the corpus is there ($SFX_CORPUS, else CORPUS), touching it only when
# that changed. Test programs that list cases by the corpus relink on a change, so that their
# case list is taken again.
if(DEFINED ENV{SFX_CORPUS} AND NOT "$ENV{SFX_CORPUS}" STREQUAL "")
  set(CORPUS "$ENV{SFX_CORPUS}")
endif()
if(IS_DIRECTORY "${CORPUS}")
  set(state "corpus at ${CORPUS}\n")
else()
  set(state "no corpus at ${CORPUS}\n")
endif()
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL state)
  file(WRITE "${OUT}" "${state}")
endif()
