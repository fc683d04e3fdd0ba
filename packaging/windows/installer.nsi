; Per-user installer of the Windows program, in Simplified Chinese: no administrator rights, a
; Start-menu entry with the program's icon, a desktop shortcut unless the user unticks it, an
; uninstaller listed among the installed apps, and a last page that starts the program.
; scripts/package-windows passes VERSION, PROGRAM (the .exe), ICON and OUTFILE.
; The program is 64-bit only, and so is its installer: it runs wherever the program does (Wine
; without its 32-bit half too), and a 32-bit Windows refuses it before anything is installed.
Target amd64-unicode
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define APP_ID "io.github.kalvora.Downloader"
!define APP_NAME "Kalvora线上教学视频下载"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"

!define SETTINGS_KEY "Software\kalvora\kalvora-downloader"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "${APP_NAME}"
BrandingText "${APP_NAME} ${VERSION}"
OutFile "${OUTFILE}"
; An install over an earlier one goes into its folder; the settings are not the installer's.
InstallDir "$LOCALAPPDATA\Programs\Kalvora"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

; The Modern UI in Simplified Chinese, the language of the program and its users.
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\kalvora-downloader.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Section "!${APP_NAME}" SecProgram
    SectionIn RO
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File "/oname=kalvora-downloader.exe" "${PROGRAM}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortCut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\kalvora-downloader.exe" "" \
        "$INSTDIR\kalvora-downloader.exe" 0
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Kalvora developers"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kalvora-downloader.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Ticked unless the user unticks it; a silent install makes it too.
Section "桌面快捷方式" SecDesktop
    SetShellVarContext current
    CreateShortCut "$DESKTOP\${APP_NAME}.lnk" "$INSTDIR\kalvora-downloader.exe" "" \
        "$INSTDIR\kalvora-downloader.exe" 0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "程序本身、开始菜单快捷方式和卸载程序。"
    !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "在桌面上放一个启动本程序的快捷方式。"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The user's settings (the download folder among them) stay unless the user says they go: asked
; when the uninstaller shows its window, and gone in a silent uninstall only with
; /REMOVESETTINGS. Downloaded videos are never touched.
Section "Uninstall"
    SetShellVarContext current
    Delete "$DESKTOP\${APP_NAME}.lnk"
    Delete "$SMPROGRAMS\${APP_NAME}.lnk"
    Delete "$INSTDIR\kalvora-downloader.exe"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"

    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/REMOVESETTINGS" $1
    ${If} ${Errors}
        MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
            "是否同时删除本程序的设置（如下载文件夹）？$\r$\n已下载的视频不会被删除。" \
            /SD IDNO IDNO keep_settings
    ${EndIf}
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKCU "Software\kalvora"
    keep_settings:
SectionEnd
