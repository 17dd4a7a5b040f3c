# Prints the pixels of an image file as raw RGB bytes, as PIL reads it.
import sys

from PIL import Image

image = Image.open(sys.argv[1])
image.load()
sys.stdout.buffer.write(image.convert("RGB").tobytes())
