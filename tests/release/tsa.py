# A timestamp authority for the tests, on the loopback interface: answers
# each RFC 3161 request over HTTP with openssl ts -reply and the TSA of the
# openssl configuration CONFIG, and writes the port it listens on to
# PORT_FILE once it listens.
#   tsa.py CONFIG PORT_FILE
import http.server
import subprocess
import sys

config, port_file = sys.argv[1:3]


class Authority(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        reply = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin",
                                "-out", "/dev/stdout"], input=query, capture_output=True, check=True).stdout
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *arguments):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
with open(port_file + ".new", "w") as file:
    file.write(f"{server.server_port}\n")
subprocess.run(["mv", port_file + ".new", port_file], check=True)
server.serve_forever()
