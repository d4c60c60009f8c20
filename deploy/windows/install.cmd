@echo off
rem Install command of the Intune Win32 app / Configuration Manager deployment:
rem   install.cmd                      the user's .nuke (install behaviour: User)
rem   install.cmd --target "\\fs01\nuke"  a shared folder (install behaviour: System)
rem The package holds this file, twk_installer.exe and the plug-in archive
rem (Tarnwick-<version>.zip), which the installer finds beside itself. The
rem installer is kept in %ProgramData%\Tarnwick for detect.ps1 and uninstall.cmd.
rem The exit code is the installer's: 0 installed, 1 failed (see README.md).
setlocal
rem Several machines installing into one shared folder take turns.
if not defined TWK_INSTALLER_LOCK_WAIT set "TWK_INSTALLER_LOCK_WAIT=300"
"%~dp0twk_installer.exe" --install %*
set "code=%ERRORLEVEL%"
if not "%code%"=="0" exit /b %code%
if not exist "%ProgramData%\Tarnwick" mkdir "%ProgramData%\Tarnwick"
copy /y "%~dp0twk_installer.exe" "%ProgramData%\Tarnwick\twk_installer.exe" >nul
exit /b 0
