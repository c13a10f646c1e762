// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps a Wine prefix's desktop process running while tests run without a
// display: Wine ends the desktop a few seconds after its last window goes,
// and the next program with windows starts it again, handing it its own
// standard output, so that ctest waits for that test until the desktop ends
// in turn. One hidden window of this program's own holds the desktop; it
// runs until it is killed.
#include <windows.h>

int main()
{
    WNDCLASSW cls = {};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"TekvarDesktopKeeper";
    RegisterClassW(&cls);
    if (!CreateWindowExW(0, cls.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr,
                         cls.hInstance, nullptr))
        return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}
