"""Started by the private bus as the secret service: it says it was asked (the file named by its
argument appears) and never takes the name, so every call to the service waits unanswered. Ends
when the bus does."""
import os
import sys
import time

parent = os.getppid()
with open(sys.argv[1], "w") as marker:
    marker.write("asked\n")
while os.getppid() == parent:
    time.sleep(0.5)
