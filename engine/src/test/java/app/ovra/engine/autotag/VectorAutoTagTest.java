package app.ovra.engine.autotag;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.base.Json;
import app.ovra.engine.edits.Fixtures;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Optional;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class VectorAutoTagTest {
    @TempDir
    Path dir;

    static final String REPORT = """
            # Annual report

            This report describes the work of the year in some detail, so that every reader understands what was done and why it mattered to the people involved.

            ## Background

            The project started with a small team. Over the months the team grew, and with it the internationalisation requirements of the product.

            - First point of the list
            - Second point, which is long enough to wrap onto a second line when it is laid out on the page
              - A nested point
            - Third point

            1. Step one
            2. Step two

            | Name | Role | Year |
            | Ann | Lead | 2019 |
            | Bob | Dev | 2021 |

            ![The team at work]

            ### Details

            See [our website](https://example.org) for more.
            """;

    private JsonNode run(Path in, Path out) throws Exception {
        ObjectNode p = Fixtures.params(in, out);
        p.put("language", "en-US");
        p.put("flavour", "ua1");
        p.put("layoutMode", "auto");
        return new VectorAutoTagMethod().handle(p);
    }

    @Test
    void tagsAnOfficeStyleDocumentIntoACompliantTreeThatRendersAsBefore() throws Exception {
        Path in = dir.resolve("in.pdf");
        LayoutDocs.write(REPORT, in, null);
        Path out = dir.resolve("out.pdf");
        JsonNode r = run(in, out);

        Fixtures.assertSameRendering(in, out);
        Fixtures.assertParentTreeConsistent(out);
        assertTrue(r.path("compliant").asBoolean(), r.toPrettyString());
        assertEquals(0, r.path("afterFailedChecks").asInt());
        assertEquals("en-US", r.path("language").asText());

        List<Trees.Element> els = Trees.elements(out);
        assertEquals(r.path("elementsCreated").asInt(), els.size());
        List<String> top = new ArrayList<>();
        for (Trees.Element e : els) {
            if (e.depth() == 1) {
                top.add(e.type() + (e.type().matches("H\\d|Caption") ? ":" + e.text() : ""));
            }
        }
        // The one-page header line is content (a running header needs two pages to be recognised).
        assertEquals(List.of("P", "H1:Annual report", "P", "H2:Background", "P", "L", "L", "Table", "Figure",
                "Caption:Figure 1: The team at work", "H3:Details", "P"), top);

        Trees.Element nested = els.stream().filter(e -> e.type().equals("L") && e.depth() > 1).findFirst().orElseThrow();
        assertEquals("\u25e6 A nested point", nested.text());
        assertEquals(List.of(2, 2, 5, 2, 2, 2), els.stream().filter(e -> e.type().equals("LI")).map(Trees.Element::depth).toList(),
                "three bullets (the second with a nested one), then two numbered items");
        assertEquals(3, els.stream().filter(e -> e.type().equals("TH")).count());
        assertEquals(List.of("Column", "Column", "Column"), els.stream().filter(e -> e.type().equals("TH")).map(Trees.Element::scope).toList());
        Trees.Element fig = els.stream().filter(e -> e.type().equals("Figure")).findFirst().orElseThrow();
        assertEquals("Figure 1: The team at work", fig.alt());
        Trees.Element link = els.stream().filter(e -> e.type().equals("Link")).findFirst().orElseThrow();
        assertEquals("our website", link.text());
        assertTrue(link.objr(), "the link element references its annotation");
    }
}
