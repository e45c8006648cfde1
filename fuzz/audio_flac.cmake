skorrel_fuzz(audio_flac ${CMAKE_CURRENT_LIST_DIR}/audio_flac.cpp audio)
