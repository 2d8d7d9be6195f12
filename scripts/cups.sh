# CUPS for the printing tests: a daemon (unless one runs already) and the "Receipt-PDF" queue on
# the cups-pdf backend. Exports RECEIPT_PDF_DIR, where cups-pdf writes this user's PDFs.
start_cups() {
    command -v cupsd >/dev/null || die "CUPS is not installed (package cups)"
    if ! lpstat -r 2>/dev/null | grep -q 'is running'; then
        /usr/sbin/cupsd -f >/tmp/pavlune-cupsd.log 2>&1 &
        STARTED_PIDS+=($!)
        for _ in $(seq 100); do
            lpstat -r 2>/dev/null | grep -q 'is running' && break
            sleep 0.1
        done
        lpstat -r 2>/dev/null | grep -q 'is running' || die "could not start the CUPS daemon (cupsd): $(cat /tmp/pavlune-cupsd.log)"
    fi
    if ! lpstat -p Receipt-PDF >/dev/null 2>&1; then
        local ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd
        [ -f "$ppd" ] || die "the cups-pdf driver is not installed (package printer-driver-cups-pdf)"
        lpadmin -p Receipt-PDF -E -v cups-pdf:/ -P "$ppd" 2>/dev/null || die "could not create the CUPS queue Receipt-PDF"
    fi
    cupsenable Receipt-PDF 2>/dev/null || true
    cupsaccept Receipt-PDF 2>/dev/null || true
    export RECEIPT_PDF_DIR="${HOME}/PDF"
    mkdir -p "$RECEIPT_PDF_DIR"
    say "CUPS queue Receipt-PDF ready, PDFs in $RECEIPT_PDF_DIR"
}
