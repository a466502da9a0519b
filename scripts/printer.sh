#!/usr/bin/env bash
# Starts the CUPS daemon when it is not running and makes sure the PDF queue
# "VellaroPDF" exists, so tests print through a real queue. cups-pdf writes
# each job into ${HOME}/PDF/ of the printing user, named after the job title.
set -euo pipefail
SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO=sudo
if ! lpstat -r 2>/dev/null | grep -q 'is running'; then
    $SUDO cupsd
    for _ in $(seq 50); do
        lpstat -r 2>/dev/null | grep -q 'is running' && break
        sleep 0.1
    done
fi
if ! lpstat -p VellaroPDF >/dev/null 2>&1; then
    $SUDO lpadmin -p VellaroPDF -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null
fi
lpstat -p VellaroPDF >/dev/null
