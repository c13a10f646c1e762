target_sources(tekvar_windows PRIVATE
  Tekvar_ps2.cpp Tekvar_ps2.h
  Tekvar_ps3.cpp Tekvar_ps3.h)
