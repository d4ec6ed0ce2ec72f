/* startup.c - the entry point a C runtime would give an example host: main, then its status. */
int main(void);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int nStatus);

void __cdecl mainCRTStartup(void) {
    ExitProcess((unsigned int)main());
}
