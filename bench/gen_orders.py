#!/usr/bin/env python3
"""Writes a generated orders document of about the given size, for the query
benchmark (run_queries.sh): an object whose "orders" member is an array of
orders, each with customer and status strings, integer ids and quantities,
real prices and totals, and a nested "products" array. Names and cities have
some non-ASCII text. The same seed always gives the same document.

    bench/gen_orders.py 100 bench/data/orders-100mb.json
"""
import json
import random
import sys

FIRST = ["Ann", "Björn", "Chloé", "Dmitri", "Eva", "François", "Grace", "Hiroshi", "Ingrid",
         "José", "Kateřina", "Liam", "Mónica", "Noah", "Øystein", "Priya", "Quentin", "Rosa",
         "Søren", "Zoë"]
LAST = ["Andersen", "Brown", "Castillo", "Dubois", "Eriksson", "García", "Hoffmann", "Ivanov",
        "Jensen", "Kowalski", "Müller", "Nakamura", "O'Brien", "Petrov", "Rossi", "Schäfer",
        "Tanaka", "Weiß"]
PRODUCTS = ["Café crème mug", "Linen napkin set", "Espresso beans 1 kg", "Tea infuser",
            "Ceramic bowl", "Chef's knife", "Crêpe pan", "Cutting board", "Glass teapot",
            "Spice rack", "Olive oil 0.5 l", "Bread basket", "Wool throw", "Candle \"Forêt\"",
            "Notebook A5"]
CITIES = ["Zürich", "München", "Kraków", "Lyon", "Göteborg", "Porto", "København", "Wien",
          "Malmö", "Sevilla"]
STATUS = ["new", "paid", "shipped", "delivered", "returned"]


def order(rng, number, customers):
    products = []
    for _ in range(rng.randint(1, 5)):
        products.append({
            "sku": "SKU-%04d" % rng.randint(1000, 9999),
            "name": rng.choice(PRODUCTS),
            "price": rng.randint(100, 20000) / 100,
            "qty": rng.randint(1, 4),
        })
    total = round(sum(p["price"] * p["qty"] for p in products), 2)
    return {
        "id": number,
        "date": "2024-%02d-%02dT%02d:%02d:00Z" % (rng.randint(1, 12), rng.randint(1, 28),
                                                  rng.randint(0, 23), rng.randint(0, 59)),
        "customer": rng.choice(customers),
        "status": rng.choice(STATUS),
        "products": products,
        "total": total,
        "paid": rng.random() < 0.75,
        "shipping": {"city": rng.choice(CITIES), "express": rng.random() < 0.3,
                     "weight_kg": rng.randint(10, 3000) / 100},
        "note": None if rng.random() < 0.8 else "Leave at the door\nthank you",
    }


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen_orders.py MEGABYTES OUTPUT")
    target = float(sys.argv[1]) * 1000 * 1000
    rng = random.Random(20240501)
    customers = ["%s %s" % (f, l) for f in FIRST for l in LAST]
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        head = '{"store":"Orvane Home & Kitchen","currency":"EUR","orders":['
        out.write(head)
        written = len(head)
        number = 100000
        while written < target:
            text = json.dumps(order(rng, number, customers), ensure_ascii=False,
                              separators=(",", ":"))
            if number > 100000:
                text = "," + text
            out.write(text)
            written += len(text.encode("utf-8"))
            number += 1
        out.write("]}\n")


if __name__ == "__main__":
    main()
