skorrel_fuzz(audio_voc ${CMAKE_CURRENT_LIST_DIR}/audio_voc.cpp audio)
