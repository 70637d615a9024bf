/* velloran._velloran: libvelloran's converter for Python. convert() for a
 * whole text, Converter for a stream fed in pieces. The conversion runs
 * without the GIL; a Converter takes a lock of its own for each call, so two
 * threads may share one without meeting inside the library. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pythread.h>

#include <string.h>

#include <velloran/velloran.h>

#include "python/names.h"

/* Binds the library to Python as the one-shot function convert and the stateful type Converter.
   Both read their option words through read_options, run the library with the GIL released, gather
   its warnings in C through store_warning and copy the output into a bytes object with
   take_pending. convert then issues the kept warnings as Python warnings, while a Converter
   appends them to a list. The Converter's lock covers a whole step, from feeding to moving the
   warnings, so the output and warnings of two threads do not mix. The exception types below are
   set in PyInit__velloran, before the module is handed to Python. */
static PyObject *ErrorType;   /* velloran.Error */
static PyObject *WarningType; /* velloran.ConversionWarning */

/* The warnings that the library gives during one call, kept in C memory:
 * the handler runs without the GIL, so it may not make Python objects. */
typedef struct {
    uint64_t line;
    size_t column;
    char *message;
} kept_warning;

/* The first count items own their messages, and count never exceeds capacity. An all-zero store is
   a valid empty one: convert starts from {0}, and a Converter relies on the zeroed memory of
   tp_alloc. */
typedef struct {
    kept_warning *items;
    size_t count;
    size_t capacity;
    int lost; /* memory ran out while one was kept */
} warning_store;

/* Returns nothing, so it cannot tell the library that memory ran out. It sets lost instead, and
   the caller raises MemoryError once it holds the GIL again. The PyMem_Raw functions are used
   because they may be called without the GIL. */
static void store_warning(void *context, const velloran_warning *warning) {
    warning_store *store = context;
    if (store->count == store->capacity) {
        /* Grows by doubling from 8: the 9th warning makes room for 16, the 17th for 32. The new
           pointer goes into a local first, so that a failed realloc leaves the old array in the
           store, where store_free still finds it. */
        const size_t capacity = store->capacity ? 2 * store->capacity : 8;
        kept_warning *items = PyMem_RawRealloc(store->items, capacity * sizeof *items);
        if (items == NULL) {
            store->lost = 1;
            return;
        }
        store->items = items;
        store->capacity = capacity;
    }
    const size_t size = strlen(warning->message) + 1;
    char *message = PyMem_RawMalloc(size);
    if (message == NULL) {
        store->lost = 1;
        return;
    }
    memcpy(message, warning->message, size);
    store->items[store->count++] = (kept_warning){warning->line, warning->column, message};
}

/* Keeps the array and its capacity, so the next step of a Converter reuses them. Resetting lost
   keeps a memory failure in one step from failing the next. */
static void store_clear(warning_store *store) {
    for (size_t i = 0; i < store->count; ++i) PyMem_RawFree(store->items[i].message);
    store->count = 0;
    store->lost = 0;
}

static void store_free(warning_store *store) {
    store_clear(store);
    PyMem_RawFree(store->items);
    store->items = NULL;
    store->capacity = 0;
}

/* Appends the kept warnings to list as (line, column, message) tuples and
 * empties the store; -1 with an exception set on failure. */
static int store_move_to_list(warning_store *store, PyObject *list) {
    int result = 0;
    /* With lost set the loop below does not run: the warnings that were kept are dropped too, and
       the call fails with MemoryError. */
    if (store->lost) {
        PyErr_NoMemory();
        result = -1;
    }
    for (size_t i = 0; i < store->count && result == 0; ++i) {
        const kept_warning *w = &store->items[i];
        /* Variable arguments are not converted to what the format expects, hence the casts for K
           and n. U decodes the message as UTF-8. */
        PyObject *item = Py_BuildValue("(KnU)", (unsigned long long)w->line,
                                       (Py_ssize_t)w->column, w->message);
        /* PyList_Append takes a reference of its own, so item is released below whether or not it
           succeeded. After a failure the tuples already appended stay in the list, and store_clear
           discards the rest. */
        if (item == NULL || PyList_Append(list, item) < 0) result = -1;
        Py_XDECREF(item);
    }
    store_clear(store);
    return result;
}

/* The Python exception for a status of the library. */
static void *raise_status(velloran_status status) {
    /* Always yields NULL, as a void pointer, so that a caller can return it directly or use it in
       place of an object. */
    if (status == VELLORAN_ERROR_MEMORY) return PyErr_NoMemory();
    PyErr_SetString(ErrorType, velloran_status_text(status));
    return NULL;
}

/* The options that the keywords name; -1 with ValueError for a word that
 * names nothing, as sjisconv refuses it. */
static int read_options(const char *to, const char *eol, const char *source, int bom, int report,
                        velloran_options *options) {
    velloran_options_init(options);
    if (!pyvelloran_target_named(to, &options->target)) {
        PyErr_Format(PyExc_ValueError, "invalid to '%s' (valid: 'shift_jis', 'cp932', 'utf-8')",
                     to);
        return -1;
    }
    if (!pyvelloran_eol_named(eol, &options->eol)) {
        PyErr_Format(PyExc_ValueError, "invalid eol '%s' (valid: 'crlf', 'lf')", eol);
        return -1;
    }
    if (!pyvelloran_source_named(source, &options->source)) {
        PyErr_Format(PyExc_ValueError,
                     "invalid source '%s' (valid: 'auto', 'jis', 'euc-jp', 'shift_jis', 'utf-8')",
                     source);
        return -1;
    }
    /* Compares the target parsed above, so it must come after it. bom=True with the default
       to='shift_jis' is refused rather than ignored. */
    if (bom && options->target != VELLORAN_TARGET_UTF_8) {
        PyErr_SetString(PyExc_ValueError, "bom needs to='utf-8'");
        return -1;
    }
    options->bom = bom;
    options->report = report;
    return 0;
}

/* The bytes waiting in converter, taken out into a new bytes object. The
 * caller holds the converter's lock. */
static PyObject *take_pending(velloran_converter *converter) {
    const size_t size = velloran_converter_pending(converter);
    if (size > (size_t)PY_SSIZE_T_MAX) return PyErr_NoMemory();
    /* The object is made at its exact size with its contents unset, and filled while nobody else
       has a reference to it. The size stays right while the GIL is released because no other call
       can use the converter meanwhile. */
    PyObject *result = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)size);
    if (result == NULL) return NULL;
    char *out = PyBytes_AS_STRING(result);
    Py_BEGIN_ALLOW_THREADS
    velloran_converter_take(converter, out, size);
    Py_END_ALLOW_THREADS
    return result;
}

/* ---- convert() ---- */

static PyObject *convert(PyObject *module, PyObject *args, PyObject *kwargs) {
    (void)module;
    static char *keywords[] = {"data", "to", "eol", "source", "bom", NULL};
    Py_buffer data;
    const char *to = "shift_jis", *eol = "crlf", *source = "auto";
    int bom = 0;
    /* Once parsing succeeds the buffer is held and must be released, so every later exit goes
       through done. When parsing fails there is nothing to release. */
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|sssp:convert", keywords, &data, &to, &eol,
                                     &source, &bom))
        return NULL;

    /* Set before the first goto, because done uses the converter and the store even when
       read_options refuses a word and no converter was made. */
    PyObject *result = NULL;
    velloran_converter *converter = NULL;
    warning_store store = {0};
    velloran_options options;
    if (read_options(to, eol, source, bom, 0, &options) < 0) goto done;
    velloran_status status = velloran_converter_new(&options, &converter);
    if (status != VELLORAN_OK) {
        raise_status(status);
        goto done;
    }
    velloran_converter_set_warning_handler(converter, store_warning, &store);
    Py_BEGIN_ALLOW_THREADS
    status = velloran_converter_feed(converter, data.buf, (size_t)data.len);
    /* finish runs only after a successful feed, so status keeps the first failure. */
    if (status == VELLORAN_OK) status = velloran_converter_finish(converter);
    Py_END_ALLOW_THREADS
    if (status != VELLORAN_OK) {
        raise_status(status);
        goto done;
    }
    result = take_pending(converter);
    if (result == NULL) goto done;

    /* What sjisconv says on standard error, said as Python warnings. */
    if (store.lost) {
        Py_CLEAR(result);
        PyErr_NoMemory();
        goto done;
    }
    /* Python warnings need the GIL, so they wait until the conversion is over. A filter that turns
       them into errors makes PyErr_WarnFormat return -1; the result is then dropped, since a
       function may not return a value with an exception set. */
    for (size_t i = 0; i < store.count; ++i) {
        if (PyErr_WarnFormat(WarningType, 1, "line %llu: %s",
                             (unsigned long long)store.items[i].line, store.items[i].message) < 0) {
            Py_CLEAR(result);
            goto done;
        }
    }
    uint64_t offset = 0;
    if (velloran_converter_ended(converter, &offset) &&
        PyErr_WarnFormat(WarningType, 1,
                         "the text ends at a 0 byte (offset %llu); what follows is not converted",
                         (unsigned long long)offset) < 0)
        Py_CLEAR(result);

done:
    velloran_converter_free(converter);
    store_free(&store);
    PyBuffer_Release(&data);
    return result;
}

/* ---- Converter ---- */

typedef struct {
    PyObject_HEAD
    velloran_converter *converter;
    PyThread_type_lock lock; /* held by the call that uses converter */
    warning_store store;     /* the warnings of the call under way */
    PyObject *warnings;      /* list of (line, column, message) */
} ConverterObject;

/* All set-up is done here and none in tp_init, so no method meets an object without its converter,
   lock or list. */
static PyObject *Converter_new(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
    static char *keywords[] = {"to", "eol", "source", "bom", "report", NULL};
    const char *to = "shift_jis", *eol = "crlf", *source = "auto";
    int bom = 0, report = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|ssspp:Converter", keywords, &to, &eol,
                                     &source, &bom, &report))
        return NULL;
    velloran_options options;
    if (read_options(to, eol, source, bom, report, &options) < 0) return NULL;

    ConverterObject *self = (ConverterObject *)type->tp_alloc(type, 0);
    if (self == NULL) return NULL;
    self->warnings = PyList_New(0);
    self->lock = PyThread_allocate_lock();
    /* PyList_New sets an exception when it fails but PyThread_allocate_lock does not, hence the
       check before PyErr_NoMemory. */
    if (self->warnings == NULL || self->lock == NULL) {
        if (!PyErr_Occurred()) PyErr_NoMemory();
        Py_DECREF(self);
        return NULL;
    }
    const velloran_status status = velloran_converter_new(&options, &self->converter);
    if (status != VELLORAN_OK) {
        Py_DECREF(self);
        return raise_status(status);
    }
    /* The store is part of the object, so the address given to the library holds as long as the
       object does. */
    velloran_converter_set_warning_handler(self->converter, store_warning, &self->store);
    return (PyObject *)self;
}

/* Takes no lock: a call under way holds a reference, so none can be running here. It also runs on
   objects that Converter_new gave up halfway, where lock or warnings may be NULL. */
static void Converter_dealloc(ConverterObject *self) {
    velloran_converter_free(self->converter);
    if (self->lock != NULL) PyThread_free_lock(self->lock);
    store_free(&self->store);
    Py_XDECREF(self->warnings);
    Py_TYPE(self)->tp_free((PyObject *)self);
}

/* Takes the converter's lock, waiting for it without the GIL. */
static void lock_converter(ConverterObject *self) {
    /* A free lock is taken at once. Otherwise the GIL must be given up while waiting: the holder
       needs it back after its conversion before it can release the lock, so waiting with the GIL
       held would stop both threads for good. */
    if (!PyThread_acquire_lock(self->lock, NOWAIT_LOCK)) {
        Py_BEGIN_ALLOW_THREADS
        PyThread_acquire_lock(self->lock, WAIT_LOCK);
        Py_END_ALLOW_THREADS
    }
}

/* One step of the stream (feed with data, or finish when data is null),
 * then the bytes it made ready. */
static PyObject *Converter_step(ConverterObject *self, const Py_buffer *data) {
    lock_converter(self);
    velloran_status status;
    Py_BEGIN_ALLOW_THREADS
    status = data != NULL ? velloran_converter_feed(self->converter, data->buf, (size_t)data->len)
                          : velloran_converter_finish(self->converter);
    Py_END_ALLOW_THREADS
    PyObject *result = status == VELLORAN_OK ? take_pending(self->converter) : raise_status(status);
    /* Runs after a failed step too, so the store is empty again before the lock is released. If
       moving the warnings fails, the step's bytes are dropped and the exception goes on. */
    if (store_move_to_list(&self->store, self->warnings) < 0) Py_CLEAR(result);
    PyThread_release_lock(self->lock);
    return result;
}

static PyObject *Converter_feed(ConverterObject *self, PyObject *arg) {
    Py_buffer data;
    if (PyObject_GetBuffer(arg, &data, PyBUF_SIMPLE) < 0) return NULL;
    /* The buffer stays held until the step returns, because the library reads it without the GIL.
       A bytearray, for example, cannot be resize meanwhile. */
    PyObject *result = Converter_step(self, &data);
    PyBuffer_Release(&data);
    return result;
}

static PyObject *Converter_finish(ConverterObject *self, PyObject *unused) {
    (void)unused;
    return Converter_step(self, NULL);
}

static PyObject *Converter_get_warnings(ConverterObject *self, void *closure) {
    (void)closure;
    /* The live list, not a copy: it grows with later steps, and what the caller changes in it
       stays changed. */
    return Py_NewRef(self->warnings);
}

static PyObject *Converter_get_ended(ConverterObject *self, void *closure) {
    (void)closure;
    uint64_t offset = 0;
    /* Another thread may be inside feed without the GIL, so even this query waits for its turn. */
    lock_converter(self);
    const int ended = velloran_converter_ended(self->converter, &offset);
    PyThread_release_lock(self->lock);
    if (!ended) Py_RETURN_NONE;
    return PyLong_FromUnsignedLongLong(offset);
}

static PyMethodDef Converter_methods[] = {
    {"feed", (PyCFunction)Converter_feed, METH_O,
     "feed(data) -> bytes\n\nThe next piece of the text (any bytes-like object, ending anywhere);\n"
     "returns the lines that it completed, converted. Raises velloran.Error\n"
     "after finish()."},
    {"finish", (PyCFunction)Converter_finish, METH_NOARGS,
     "finish() -> bytes\n\nThe end of the text: returns its last line, converted. Raises\n"
     "velloran.Error when called twice."},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef Converter_getset[] = {
    {"warnings", (getter)Converter_get_warnings, NULL,
     "The warnings so far, a list of (line, column, message): with report=True\n"
     "those of sjisconv --report, else those that sjisconv gives without it.",
     NULL},
    {"ended", (getter)Converter_get_ended, NULL,
     "None, or the offset among the bytes fed of the 0 byte that ended the\n"
     "text (what follows it is dropped, as sjisconv drops it).",
     NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyTypeObject ConverterType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "velloran.Converter",
    .tp_basicsize = sizeof(ConverterObject),
    .tp_dealloc = (destructor)Converter_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "Converter(to='shift_jis', eol='crlf', source='auto', bom=False, report=False)\n\n"
              "A converter for one stream: each line's code decided on its own, the JIS\n"
              "shift state carried from line to line. Safe to share between threads\n"
              "(calls take turns).",
    .tp_methods = Converter_methods,
    .tp_getset = Converter_getset,
    .tp_new = Converter_new,
};

/* ---- the module ---- */

static PyMethodDef module_methods[] = {
    {"convert", (PyCFunction)(void (*)(void))convert, METH_VARARGS | METH_KEYWORDS,
     "convert(data, to='shift_jis', eol='crlf', source='auto', bom=False) -> bytes\n\n"
     "The bytes that sjisconv writes for data with --to=TO --eol=EOL --from=SOURCE\n"
     "(and --bom); what it says on standard error comes as ConversionWarning."},
    {NULL, NULL, 0, NULL},
};

/* The exception types and ConverterType are C globals, shared by the whole process; an m_size of
   -1 declares that the module keeps such state. */
static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    .m_name = "velloran._velloran",
    .m_doc = "libvelloran's converter (use the package velloran).",
    .m_size = -1,
    .m_methods = module_methods,
};

PyMODINIT_FUNC PyInit__velloran(void) {
    /* Must come before any Converter is made: it fills in the inherited slots, among them the
       tp_alloc that Converter_new calls. */
    if (PyType_Ready(&ConverterType) < 0) return NULL;
    PyObject *module = PyModule_Create(&module_def);
    if (module == NULL) return NULL;
    ErrorType = PyErr_NewExceptionWithDoc(
        "velloran.Error", "A converter used after its finish(), or refused by the library.",
        PyExc_ValueError, NULL);
    WarningType = PyErr_NewExceptionWithDoc(
        "velloran.ConversionWarning", "What sjisconv says of a text on standard error.",
        PyExc_UserWarning, NULL);
    /* PyModule_AddObjectRef adds its own reference, so ErrorType and WarningType stay valid even
       if the names are deleted from the module. */
    if (ErrorType == NULL || WarningType == NULL ||
        PyModule_AddObjectRef(module, "Error", ErrorType) < 0 ||
        PyModule_AddObjectRef(module, "ConversionWarning", WarningType) < 0 ||
        PyModule_AddObjectRef(module, "Converter", (PyObject *)&ConverterType) < 0 ||
        PyModule_AddStringConstant(module, "library_version", velloran_version_string()) < 0) {
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
