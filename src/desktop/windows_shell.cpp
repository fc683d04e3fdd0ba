#include "desktop/windows_shell.h"

#ifdef Q_OS_WIN
#include <windows.h>
// After windows.h, which it needs.
#include <shobjidl.h>

#include <cstdio>

namespace {

bool has_handle(DWORD stream) {
    const HANDLE handle = GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

void attach_parent_console() {
    const bool has_output = has_handle(STD_OUTPUT_HANDLE);
    const bool has_errors = has_handle(STD_ERROR_HANDLE);
    if (has_output && has_errors) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    // The lines are UTF-8.
    SetConsoleOutputCP(CP_UTF8);
    if (!has_output) std::freopen("CONOUT$", "w", stdout);
    if (!has_errors) std::freopen("CONOUT$", "w", stderr);
}

void set_app_user_model_id(const QString& app_id) {
    SetCurrentProcessExplicitAppUserModelID(reinterpret_cast<PCWSTR>(app_id.utf16()));
}

void set_taskbar_progress(WId window, int percent) {
    // Made once: the shell keeps the button's state for the window's life. Qt has set up COM
    // on the window's thread.
    static ITaskbarList3* taskbar = [] {
        ITaskbarList3* list = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ITaskbarList3, reinterpret_cast<void**>(&list))) ||
            FAILED(list->HrInit())) {
            if (list) list->Release();
            return static_cast<ITaskbarList3*>(nullptr);
        }
        return list;
    }();
    if (!taskbar) return;
    const HWND hwnd = reinterpret_cast<HWND>(window);
    if (percent < 0) {
        taskbar->SetProgressState(hwnd, TBPF_NOPROGRESS);
        return;
    }
    taskbar->SetProgressState(hwnd, TBPF_NORMAL);
    taskbar->SetProgressValue(hwnd, static_cast<ULONGLONG>(percent), 100);
}

void enable_close_box(WId window) {
    if (const HMENU menu = GetSystemMenu(reinterpret_cast<HWND>(window), FALSE)) {
        EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
    }
}
#endif
