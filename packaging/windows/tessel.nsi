; The Windows installer: tessel.exe, the Vireo control (registered), TALVEX, the firmware
; images and an example settings file in Program Files, a Start menu entry, and an uninstaller
; that unregisters the control and removes everything. Silent with /S.
; makensis -DVERSION=... -DBIN=... -DEXAMPLES=... -DFIRMWARE=... -DOUTFILE=... tessel.nsi
Unicode true
; The default 32-bit stub does nothing under a 64-bit Wine, and the programs are 64-bit.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessel"

Name "Tessel ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tessel"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Tessel"
  SetShellVarContext all
  SetRegView 64
  SetOutPath "$INSTDIR"
  File "${BIN}\tessel.exe"
  File "${BIN}\vireo.dll"
  File "${BIN}\automation.dll"
  File "${BIN}\TALVEX.DLL"
  File "${EXAMPLES}\tessel.INI"
  File "${EXAMPLES}\sample.hex"
  SetOutPath "$INSTDIR\firmware"
  File "${FIRMWARE}\*.hex"
  SetOutPath "$INSTDIR"
  ClearErrors
  RegDLL "$INSTDIR\vireo.dll"
  IfErrors 0 +2
    Abort "vireo.dll could not be registered"
  CreateDirectory "$SMPROGRAMS\Tessel"
  CreateShortcut "$SMPROGRAMS\Tessel\Tessel.lnk" "$INSTDIR\tessel.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tessel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  SetRegView 64
  UnRegDLL "$INSTDIR\vireo.dll"
  Delete "$INSTDIR\tessel.exe"
  Delete "$INSTDIR\vireo.dll"
  Delete "$INSTDIR\automation.dll"
  Delete "$INSTDIR\TALVEX.DLL"
  Delete "$INSTDIR\tessel.INI"
  Delete "$INSTDIR\sample.hex"
  Delete "$INSTDIR\firmware\*.hex"
  RMDir "$INSTDIR\firmware"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Tessel\Tessel.lnk"
  RMDir "$SMPROGRAMS\Tessel"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
