skorrel_fuzz(audio_wave ${CMAKE_CURRENT_LIST_DIR}/audio_wave.cpp audio)
