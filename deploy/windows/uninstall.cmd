@echo off
rem Uninstall command: removes the Tarnwick plug-in folder and its block in
rem init.py (other plug-ins' blocks and the user's lines stay); the same
rem --target as the install. Exit code 0 removed (or nothing to remove), 1 failed.
setlocal
if not defined TWK_INSTALLER_LOCK_WAIT set "TWK_INSTALLER_LOCK_WAIT=300"
set "installer=%ProgramData%\Tarnwick\twk_installer.exe"
if not exist "%installer%" set "installer=%~dp0twk_installer.exe"
"%installer%" --uninstall --plugin Tarnwick %*
exit /b %ERRORLEVEL%
