#pragma once

// Cloud links as kovi-mcp sends them to the application (trimmed, with their
// scheme), and whether the application opens its link window for them. kovi-mcp
// refuses up front every link the application would ignore; the application's
// tests and kovi-mcp's run this one table, so the two cannot drift apart.
namespace kovi::test {

struct CloudLinkCase {
    const char *link;
    bool opens;
};

inline constexpr CloudLinkCase cloudLinkCases[] = {
    // Google Drive: a file or folder id of at least 10 characters.
    {"https://drive.google.com/file/d/1AbCdEfGhIjKlMnOp/view", true},
    {"https://drive.google.com/drive/folders/1AbCdEfGhIjKlMnOp?usp=sharing", true},
    {"https://drive.google.com/open?id=1AbCdEfGhIjKlMnOp", true},
    {"https://drive.google.com/uc?export=download&id=1AbCdEfGhIjKlMnOp", true},
    {"https://docs.google.com/document/d/1AbCdEfGhIjKlMnOp/edit", true},
    {"http://Drive.Google.com/file/d/1AbCdEfGhIjKlMnOp/view", true},
    {"https://drive.google.com/file/d/1AbCd%45fGhIjKlMnOp/view", true},
    {"https://drive.google.com/drive/my-drive", false},
    {"https://drive.google.com/", false},
    {"https://drive.google.com/file/d/curto/view", false},
    {"https://drive.google.com/open?id=curto", false},
    {"https://drive.google.com/open?ID=1AbCdEfGhIjKlMnOp", false},
    {"https://www.drive.google.com/file/d/1AbCdEfGhIjKlMnOp/view", false},
    // Dropbox: any share address of its domain, without a user or another port.
    {"https://www.dropbox.com/s/abc123/planilha.xlsx?dl=0", true},
    {"https://www.dropbox.com/scl/fo/abc/xyz?rlkey=k&dl=0", true},
    {"https://dropbox.com:443/s/abc123/f.pdf", true},
    {"https://www.dropbox.com/s/abc123/apresentação.zip", true}, // as pasted: letters outside ASCII
    {"https://ana@www.dropbox.com/s/abc123/f.pdf", false},
    {"https://www.dropbox.com:8443/s/abc123/f.pdf", false},
    // OneDrive and SharePoint: a path or a query beyond the bare host.
    {"https://1drv.ms/u/s!AbCdEfGh", true},
    {"https://onedrive.live.com/?cid=ABC&resid=ABC%21123", true},
    {"https://contoso.sharepoint.com/:b:/g/personal/ana/EAbC", true},
    {"https://onedrive.live.com/", false},
    {"https://onedrive.live.com/?", false},
    {"https://sharepoint.com/:b:/g/personal/ana/EAbC", false},
    {"https://www.1drv.ms/u/s!AbCdEfGh", false},
    {"https://1drv.ms:8080/u/s!AbCdEfGh", false},
};

}
