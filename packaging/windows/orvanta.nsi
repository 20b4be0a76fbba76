; The Windows installer: puts Out_Orvanta.dll into the player's Plugins
; folder and the desktop remote, the README and the licences into a folder
; of ours, and registers an uninstaller in Add/Remove Programs.
; makensis -DVERSION=x.y.z -DSTAGE=folder -DOUTFILE=setup.exe orvanta.nsi
;
; Silent: setup.exe /S [/D=player folder] [/NOFIREWALL]
;         uninstall.exe /S [/REMOVESETTINGS]
; Exit codes: 0 installed, 2 the player is running, 3 no player folder.

Unicode true
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!ifndef VERSION | STAGE | OUTFILE
  !error "VERSION, STAGE and OUTFILE are required"
!endif

!define PRODUCT "Orvanta"
!define PUBLISHER "Quillfen"
; Where the player's own installer records itself, quoted path of its
; uninstaller included; and the class of its main window.
!define PLAYER_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Winamp"
!define PLAYER_WINDOW_CLASS "Winamp v1.x"
!define PLAYER_EXE "winamp.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvanta"
!define SETTINGS_KEY "Software\Quillfen\Orvanta"
!define FIREWALL_RULE "Orvanta (UDP 9883)"
!define PLUGIN_DLL "Out_Orvanta.dll"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; $INSTDIR is the player's folder; ours sits in Program Files.
InstallDir ""
Var OurDir
Var PlayerDir

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "MIT licence; soxr under the LGPL 2.1"

!define MUI_ABORTWARNING
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup installs ${PLUGIN_DLL} into the Plugins folder of the player. Choose the folder that holds ${PLAYER_EXE}."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "The player's folder"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The player's folder from its uninstaller's path as its installer wrote it
; (HKCU first, then HKLM), or "".
!macro PlayerFromUninstallKey ROOT
  ClearErrors
  ReadRegStr $0 ${ROOT} "${PLAYER_UNINSTALL_KEY}" "UninstallString"
  ${If} $0 != ""
    ; '"C:\Program Files\Winamp\UninstWA.exe"' -> C:\Program Files\Winamp
    StrCpy $1 $0 1
    ${If} $1 == '"'
      StrCpy $0 $0 "" 1
      StrCpy $0 $0 -1
    ${EndIf}
    ${GetParent} $0 $0
    ${If} ${FileExists} "$0\${PLAYER_EXE}"
      StrCpy $PlayerDir $0
    ${EndIf}
  ${EndIf}
!macroend

Function FindPlayer
  StrCpy $PlayerDir ""
  !insertmacro PlayerFromUninstallKey HKCU
  ${If} $PlayerDir == ""
    !insertmacro PlayerFromUninstallKey HKLM
  ${EndIf}
  ${If} $PlayerDir == ""
  ${AndIf} ${FileExists} "$PROGRAMFILES\Winamp\${PLAYER_EXE}"
    StrCpy $PlayerDir "$PROGRAMFILES\Winamp"
  ${EndIf}
  ${If} $PlayerDir == ""
  ${AndIf} ${FileExists} "$PROGRAMFILES64\Winamp\${PLAYER_EXE}"
    StrCpy $PlayerDir "$PROGRAMFILES64\Winamp"
  ${EndIf}
FunctionEnd

; The player holds its output plugin loaded: the DLL cannot be replaced
; while it runs. Silent installs stop with exit code 2.
!macro WaitForPlayerClosed UN
Function ${UN}WaitForPlayerClosed
  loop:
    FindWindow $0 "${PLAYER_WINDOW_CLASS}"
    ${If} $0 == 0
      Return
    ${EndIf}
    ${If} ${Silent}
      SetErrorLevel 2
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "The player is running. Close it, then choose Retry." IDRETRY loop
    SetErrorLevel 2
    Quit
FunctionEnd
!macroend
!insertmacro WaitForPlayerClosed ""
!insertmacro WaitForPlayerClosed "un."

Function .onVerifyInstDir
  ${IfNot} ${FileExists} "$INSTDIR\${PLAYER_EXE}"
    Abort
  ${EndIf}
FunctionEnd

Section "Orvanta (required)" SecMain
  SectionIn RO
  Call WaitForPlayerClosed
  SetOverwrite on
  SetOutPath "$INSTDIR\Plugins"
  File "${STAGE}\${PLUGIN_DLL}"
  SetOutPath $OurDir
  File "${STAGE}\orvanta-remote.exe"
  File "${STAGE}\README.md"
  File "${STAGE}\CHANGELOG.md"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\LICENSE-soxr-LGPL-2.1.txt"
  WriteUninstaller "$OurDir\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION} (player plugin)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$OurDir"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "PlayerFolder" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$OurDir\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$OurDir\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$OurDir" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The handheld reaches the plugin on UDP 9883: allowed for the player on
; private networks only.
Section "Firewall rule for the handheld (UDP 9883, private networks)" SecFirewall
  nsExec::ExecToLog 'netsh advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow protocol=UDP localport=9883 profile=private program="$INSTDIR\${PLAYER_EXE}"'
  Pop $0
  ${If} $0 == 0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "FirewallRule" 1
  ${Else}
    DetailPrint "The firewall rule was not added ($0): allow UDP 9883 for the player by hand."
  ${EndIf}
SectionEnd

; (After the sections: it names one.)
Function .onInit
  StrCpy $OurDir "$PROGRAMFILES\${PRODUCT}"
  ; /D= gives the player's folder; without it, where the player recorded it.
  ${If} $INSTDIR == ""
    Call FindPlayer
    StrCpy $INSTDIR $PlayerDir
  ${EndIf}
  ${If} ${Silent}
  ${AndIfNot} ${FileExists} "$INSTDIR\${PLAYER_EXE}"
    SetErrorLevel 3
    Quit
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOFIREWALL" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecFirewall} 0
  ${EndIf}
  Call WaitForPlayerClosed
FunctionEnd

Section "Uninstall"
  Call un.WaitForPlayerClosed
  ReadRegStr $PlayerDir HKLM "${UNINSTALL_KEY}" "PlayerFolder"
  ${If} $PlayerDir != ""
    Delete "$PlayerDir\Plugins\${PLUGIN_DLL}"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "FirewallRule"
  ${If} $0 == 1
    nsExec::ExecToLog 'netsh advfirewall firewall delete rule name="${FIREWALL_RULE}"'
    Pop $0
  ${EndIf}
  Delete "$INSTDIR\orvanta-remote.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\CHANGELOG.md"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\LICENSE-soxr-LGPL-2.1.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ; The plugin's settings stay unless asked for (a reinstall keeps them).
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${If} ${Errors}
    ${IfNot} ${Silent}
      MessageBox MB_YESNO|MB_DEFBUTTON2 "Remove the plugin's settings too?" IDNO keep
    ${Else}
      Goto keep
    ${EndIf}
  ${EndIf}
  DeleteRegKey HKCU "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKCU "Software\Quillfen"
  keep:
SectionEnd
