// Test-only: the first certificate of a PEM file, as Windows' crypto functions take it.
#pragma once
#include <windows.h>
#include <wincrypt.h>

// Null when the file holds no certificate; the caller frees it with CertFreeCertificateContext.
PCCERT_CONTEXT certificate_of_pem_file(const char* path);
