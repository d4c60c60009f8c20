# Intune / Configuration Manager detection script: writes a line and exits 0
# when this archive's Tarnwick is installed and unchanged; writes nothing
# otherwise. Set the two values below for each release and target (-eq
# ignores letter case, so Get-FileHash's upper-case digest will do).
$ArchiveSha256 = '<SHA-256 of Tarnwick-<version>.zip>'  # (Get-FileHash <zip>).Hash
$Target = Join-Path $env:USERPROFILE '.nuke'            # or the shared folder
$Plugin = 'Tarnwick'

$Installer = Join-Path $env:ProgramData 'Tarnwick\twk_installer.exe'
if (-not (Test-Path $Installer)) { exit 0 }
$status = & $Installer --status --json --target $Target | Out-String | ConvertFrom-Json
$verify = & $Installer --verify --json --target $Target | Out-String | ConvertFrom-Json

$block = $status.blocks | Where-Object { $_.plugin_name -eq $Plugin -and $_.plugin_dir_exists }
$plugin = $verify.plugins | Where-Object { $_.plugin_name -eq $Plugin -and $_.state -eq 'matches' }
if (-not $block -or -not $plugin) { exit 0 }
$origin = $status.backups | Where-Object { $_.id -eq $plugin.record -and $_.operation -eq 'install' }
if ($origin -and $origin.archive.sha256 -eq $ArchiveSha256) {
    Write-Output "$Plugin installed from $ArchiveSha256 in $Target"
}
exit 0
