/* The port-I/O DLL's two ordinals in a DLL of the other word size, built by the other
   mingw-w64 compiler: what a user who fetched the wrong one has. */
short __stdcall StandinReadPort(short port) {
  (void)port;
  return 0xFF;
}
void __stdcall StandinWritePort(short port, short value) {
  (void)port;
  (void)value;
}
