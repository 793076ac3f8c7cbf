#pragma once

class HttpSession;

// The process-wide HTTP sessions of uploads. Each request sets its own 60 s idle
// time-out; the sessions bound a whole request to 4 h, open at most 8 connections
// to one host, and hold requests made while the network is down until it is back.
namespace UploadHttpSessions {

// Resumable sessions (opening, chunks, offset queries), single-file multipart
// bodies and the Drive JSON requests of the upload side.
HttpSession &upload();
// The multipart request of a file of a folder upload.
HttpSession &simple();

}
