# The back office's pages in a real browser (Debian's chromium, headless,
# driven by selenium): run by office_browser_test with a JSON file that says
# where the offices listen and what the pages must show. One browser for
# every check. Prints "FAIL: ..." for each failed check; exits 1 if any.
import json
import os
import subprocess
import sys
import tempfile
from collections import Counter
from urllib.parse import quote

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

failures = []
checks = 0


def check(condition, what):
    global checks
    checks += 1
    if not condition:
        failures.append(what)
        print("FAIL: " + what, flush=True)


def audit_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line for line in f.read().split("\n") if line]


def start_browser(profile):
    options = webdriver.ChromeOptions()
    for flag in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def no_alert(driver, where):
    try:
        alert = driver.switch_to.alert
        text = alert.text
        alert.dismiss()
        check(False, "an alert ran on " + where + ": " + text)
    except NoAlertPresentException:
        check(True, "")


def left_behind(html):
    """Whether the page that `html` is the root of has been left. While the next one
    loads, the browser may say so as a node of another document instead of a stale one."""
    def check(driver):
        try:
            html.is_enabled()
            return False
        except StaleElementReferenceException:
            return True
        except WebDriverException as error:
            if "does not belong to the document" in str(error.msg):
                return True
            raise
    return check


def click_and_wait(driver, element):
    """Clicks a button or link that leads to another page, and waits for that page."""
    html = driver.find_element(By.TAG_NAME, "html")
    element.click()
    WebDriverWait(driver, 30).until(left_behind(html))
    WebDriverWait(driver, 30).until(lambda d: d.execute_script("return document.readyState") == "complete")


def table_rows(driver, table_id="results"):
    """Each row's first five cells (Branch, Date, Customer, Item, Amount) as their exact text."""
    return driver.execute_script("""
        const rows = [];
        for (const tr of document.querySelectorAll('table#' + arguments[0] + ' tbody tr')) {
            const cells = Array.from(tr.querySelectorAll('td'));
            rows.push({cells: cells.slice(0, 5).map(td => td.textContent),
                       children: cells.slice(0, 5).map(td => td.children.length),
                       link: cells.length > 5 ? cells[5].querySelector('a').getAttribute('href') : null});
        }
        return rows;""", table_id)


def injected(driver):
    """Elements no page of the office has: what an answer could have smuggled in."""
    return driver.execute_script("""
        return document.querySelectorAll('script, img, iframe, object, embed, [onerror], [onload]').length
               + (document.title.indexOf('pwned') >= 0 ? 1000 : 0);""")


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        config = json.load(f)
    export = [json.loads(line) for line in open(config["export"], encoding="utf-8") if line.strip()]
    expected = Counter((config["branch"], r["date"], r["customer"], r["item"], r["amount"]) for r in export)
    base = config["token_url"].split("/login")[0]
    audit = config["audit"]

    driver = start_browser(config["profile"])
    service = driver.service
    try:
        # The one-time address leads to the start page, signed in.
        driver.get(config["token_url"])
        check(driver.current_url == base + "/", "the one-time address leads to / (" + driver.current_url + ")")
        no_alert(driver, "/")
        check(injected(driver) == 0, "nothing injected on /")
        home = table_rows(driver)
        check(0 < len(home) <= 50, "the newest 50 at most on / (%d)" % len(home))
        for row in home:
            check(Counter([tuple(row["cells"])]) - expected == Counter(), "a row of / is in the export: %r" % row["cells"])
            check(row["children"] == [0] * 5, "no element inside a cell: %r" % row["cells"])

        # Every page of every record, by the rel=next links, is the whole export.
        before = len(audit_lines(audit))
        driver.get(base + "/search?q=")
        pages = 1
        seen = []
        while True:
            no_alert(driver, driver.current_url)
            check(injected(driver) == 0, "nothing injected on " + driver.current_url)
            rows = table_rows(driver)
            check(len(rows) <= 50, "50 rows a page at most")
            check(all(r["children"] == [0] * 5 for r in rows), "no element inside a cell on page %d" % pages)
            seen += [tuple(r["cells"]) for r in rows]
            nexts = driver.find_elements(By.CSS_SELECTOR, "a[rel=next]")
            if not nexts:
                break
            click_and_wait(driver, nexts[0])
            pages += 1
        check(Counter(seen) == expected, "paging to the end gives the whole export: %d rows seen, %d exported"
              % (len(seen), sum(expected.values())))
        check(pages == (len(seen) + 49) // 50, "%d pages for %d rows" % (pages, len(seen)))
        check(len(audit_lines(audit)) - before == pages, "one audit entry for each page (%d for %d)"
              % (len(audit_lines(audit)) - before, pages))

        # The search form, filled and sent, finds the hostile answers as text.
        driver.get(base + "/")
        box = driver.find_element(By.NAME, "q")
        box.send_keys(config["hostile_word"])
        click_and_wait(driver, driver.find_element(By.CSS_SELECTOR, "form.search button"))
        no_alert(driver, "the search for " + config["hostile_word"])
        check(injected(driver) == 0, "nothing injected in the hostile answers' results")
        found = [tuple(r["cells"]) for r in table_rows(driver)]
        check(len(found) > 0 and all(row in expected for row in found),
              "the hostile answers show as the export's text: %r" % found)
        check(any(config["hostile_text"] in cell for row in found for cell in row),
              "the hostile text is there as it was typed")

        # A record's page, through its link; and the customer's.
        link = table_rows(driver)[0]["link"]
        driver.get(base + link)
        no_alert(driver, link)
        check(injected(driver) == 0, "nothing injected on the record page")
        answers = driver.execute_script(
            "return Array.from(document.querySelectorAll('table#record tr td')).slice(0, 4).map(td => td.textContent);")
        check(tuple([config["branch"]] + answers) in expected, "the record page's answers are the export's: %r" % answers)

        # The day's page printed to PDF by the browser and read back.
        driver.get(base + "/day/" + config["day"])
        day_rows = [tuple(r["cells"]) for r in table_rows(driver)]
        check(Counter(day_rows) == Counter(r for r in expected.elements() if r[1] in config["day_answers"]),
              "the day page holds that day's records: %r" % day_rows)
        pdf = os.path.join(config["scratch"], "day.pdf")
        import base64
        with open(pdf, "wb") as f:
            f.write(base64.b64decode(driver.print_page()))
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True).stdout
        for name in config["day_names"]:
            check(name in text, "the printed day holds " + name)
        check("Sign out" not in text and "Search" not in text.split("Intakes of")[0],
              "the print leaves the bar and the form out")

        # Accounts: wrong password, police without a case, expired, then with a case.
        users = config["users_url"]
        users_base = users.split("/login")[0]
        # The same sign-in form on a page of another site is refused, and signs no one in.
        forged = ("<form method=post action='" + users_base + "/login'><input name=user value=pc99>"
                  "<input name=password value='" + config["police_password"] + "'><input name=case value=C-9>"
                  "<button>Sign in</button></form>")
        driver.get("data:text/html," + quote(forged))
        click_and_wait(driver, driver.find_element(By.CSS_SELECTOR, "form button"))
        check("from another site" in driver.page_source, "a sign-in form from another site is refused")
        driver.get(users_base + "/")
        check(driver.current_url == users_base + "/login", "the form from another site signed no one in")
        for who, password, case, result in [("pc99", "wrong", "", "Wrong name or password"),
                                            ("pc99", config["police_password"], "", "case reference"),
                                            ("gone", config["police_password"], "C-1", "expired")]:
            driver.get(users)
            driver.find_element(By.NAME, "user").send_keys(who)
            driver.find_element(By.NAME, "password").send_keys(password)
            if case:
                driver.find_element(By.NAME, "case").send_keys(case)
            click_and_wait(driver, driver.find_element(By.CSS_SELECTOR, "form button"))
            problem = driver.find_elements(By.ID, "problem")
            check(problem and result in problem[0].text, who + " is refused: " + result)
        driver.get(users)
        driver.find_element(By.NAME, "user").send_keys("pc99")
        driver.find_element(By.NAME, "password").send_keys(config["police_password"])
        driver.find_element(By.NAME, "case").send_keys(config["case"])
        click_and_wait(driver, driver.find_element(By.CSS_SELECTOR, "form button"))
        check(driver.current_url == users_base + "/", "the police officer is signed in")
        check(config["case"] in driver.find_element(By.CSS_SELECTOR, "nav .who").text, "the bar shows the case")
        driver.get(users_base + "/search?q=" + quote(config["hostile_word"]))
        last = json.loads(audit_lines(config["users_audit"])[-1])
        check(last["case"] == config["case"] and last["user"] == "pc99" and last["role"] == "police",
              "the audit entry carries the case reference: %r" % last)
        driver.get(users_base + "/audit")
        check("Owners only" in driver.page_source, "the police may not read the audit")
        driver.get(users_base + "/")
        click_and_wait(driver, driver.find_element(By.CSS_SELECTOR, "form.logout button"))
        driver.get(users_base + "/")
        check(driver.current_url == users_base + "/login", "signed out, the pages lead to the sign-in")
    finally:
        driver.quit()
        service.process.wait(timeout=30)
    print("checked %d, failed %d" % (checks, len(failures)), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
